// Generated names and head pictures: Chinese names of an adjective and an
// animal, and the same animal's face from the colour emoji font.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/game/Names.h"
#include "server/http/AnimalFaces.h"
#include "server/http/HeadPicture.h"

namespace mivo::servertest {
namespace {

using namespace mivo::server;

bool isPng(const std::string& bytes) {
    return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

TEST(NamesAndHeads, NamesAreChineseAdjectivePlusTheAnimalOfTheUid) {
    std::set<std::string> names;
    std::set<std::string_view> animalsSeen;
    for (int32_t uid : {1, 2, 3, 7, 42, 1000, 900000000, 900000001, 900000024}) {
        const std::string name = generatedName(uid);
        EXPECT_EQ(name, generatedName(uid));
        const std::string_view animal = animalOf(uid).name;
        animalsSeen.insert(animal);
        // adjective + "的" + animal, all CJK (three UTF-8 bytes a character)
        EXPECT_NE(name.find("的"), std::string::npos) << name;
        EXPECT_EQ(name.substr(name.size() - animal.size()), animal) << name;
        EXPECT_EQ(name.size() % 3, 0u) << name;
        for (unsigned char byte : name) {
            EXPECT_GE(byte, 0x80u) << name;  // no Latin letters or digits
        }
        names.insert(name);
    }
    EXPECT_GE(names.size(), 7u);
    EXPECT_GE(animalsSeen.size(), 5u);
}

TEST(NamesAndHeads, EveryAnimalHasAFaceInTheEmojiFont) {
    Logger log(true);
    const AnimalFaces faces = AnimalFaces::load(ServerOptions{}.emojiFont, log);
    EXPECT_EQ(faces.size(), animals().size());
    for (const Animal& animal : animals()) {
        const RgbaPicture* face = faces.face(animal.face);
        ASSERT_NE(face, nullptr) << animal.name;
        EXPECT_GT(face->width, 64) << animal.name;
        EXPECT_EQ(face->pixels.size(), static_cast<std::size_t>(face->width * face->height * 4));
    }
}

TEST(NamesAndHeads, HeadPicturesAreStablePerUidAndSurviveAMissingFont) {
    Logger log(true);
    const AnimalFaces faces = AnimalFaces::load(ServerOptions{}.emojiFont, log);
    const AnimalFaces none = AnimalFaces::load("/nonexistent/emoji.ttf", log);
    EXPECT_EQ(none.size(), 0u);
    std::set<std::string> seen;
    for (int32_t uid : {1, 2, 3, 900000001}) {
        const std::string head = renderHeadPicture(uid, faces);
        ASSERT_TRUE(isPng(head));
        EXPECT_EQ(head, renderHeadPicture(uid, faces));
        seen.insert(head);
        // Without the font: a drawn face on the same disc, still a picture.
        const std::string drawn = renderHeadPicture(uid, none);
        ASSERT_TRUE(isPng(drawn));
        EXPECT_NE(drawn, head);
        seen.insert(drawn);
    }
    EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace mivo::servertest
