#pragma once
// QYFriendNews: what the server said about friends made by code
// (docs/accounts.md): this player's code and link, the answer to an
// addition, a player who added this one, a friendship that ended. The
// notification names which fields it fills. Immutable after creation, so
// any thread may read it.

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

class QYFriendNews : public engine::Ref {
  public:
    /// The results of "<#ADD_FRIEND#>".
    enum Result { kAdded = 0, kUnknown = 1, kAlready = 2, kSelf = 3, kLimit = 4, kFull = 5 };

    struct Fields {
        int result = kAdded;
        int uid = 0;
        std::string name;  ///< the friend's, for a befriending
        std::string code;  ///< this player's friend code
        std::string link;  ///< the page's address with the code; may be empty
    };

    /// Any thread: owned by the returned handle.
    static engine::RefPtr<QYFriendNews> createShared(Fields fields);

    const Fields& get() const { return fields_; }

    /// The result's word on the autoplay lines: `unknown`, `already`,
    /// `self`, `limit`, `full`; "result N" for another number.
    static std::string resultName(int result);

  private:
    explicit QYFriendNews(Fields fields) : fields_(std::move(fields)) {}
    ~QYFriendNews() override = default;

    const Fields fields_;
};
