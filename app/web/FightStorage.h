#pragma once
// FightStorage: the friend fight the page is in, kept in the page's session
// storage (key "mivo.fight", FightRejoin's text) so that a reload in the
// middle of a fight takes the player back into it instead of forfeiting it.
// Session storage lives as long as the tab: a reload keeps it, another tab
// or a new visit does not. The note is written when the running fight's
// note changes and removed when no fight runs; at the start a note for the
// uid the page logs in with is taken (and removed: one try per reload).
//
// Main thread only.

#include <optional>
#include <string>

#include "match/FightRejoin.h"

namespace engine {
class Scene;
}

class FightStorage {
  public:
    static constexpr const char* kStorageKey = "mivo.fight";

    /// The stored note if it is one of `uid`'s; the storage is emptied.
    std::optional<FightRejoin> take(int uid);
    /// Keeps the fight `running` shows (if it is one), or forgets it.
    void keep(engine::Scene* running);

  private:
    std::string saved_;
};
