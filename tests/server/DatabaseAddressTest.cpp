// Which store a --db value selects, and that a password in a PostgreSQL
// address never reaches a log line.
#include <gtest/gtest.h>

#include "server/store/Store.h"

namespace mivo::server {
namespace {

// The scheme with its "://" decides, not the leading word: "postgres.db" is a file path although
// it starts like an address.
TEST(DatabaseAddress, SelectsTheStoreAndBlanksPasswords) {
    struct Case {
        const char* spec;
        bool postgres;
        const char* printed;
    };
    // In "mivo:p@ss@db" the password runs to the last @ before the path; stopping at the first
    // would print "ss". The @ in "application_name=a@b" comes after the "?", so it ends no
    // password and the address is printed unchanged. A password given as a parameter is blanked up
    // to the next "&", which keeps sslmode readable.
    const Case cases[] = {
        {"mivo-data/mivo.db", false, "mivo-data/mivo.db"},
        {":memory:", false, ":memory:"},
        {"postgres.db", false, "postgres.db"},
        {"postgres://mivo@db:5432/mivo", true, "postgres://mivo@db:5432/mivo"},
        {"postgresql://db/mivo", true, "postgresql://db/mivo"},
        {"postgres://mivo:s3cret@db:5432/mivo", true, "postgres://mivo:***@db:5432/mivo"},
        {"postgres://mivo:p@ss@db/mivo", true, "postgres://mivo:***@db/mivo"},
        {"postgres://db/mivo?user=mivo&password=s3cret&sslmode=require", true,
         "postgres://db/mivo?user=mivo&password=***&sslmode=require"},
        {"postgres://db/mivo?password=s3cret", true, "postgres://db/mivo?password=***"},
        {"postgres://db:5432/mivo?application_name=a@b", true,
         "postgres://db:5432/mivo?application_name=a@b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(isPostgresUri(c.spec), c.postgres);
        EXPECT_EQ(printableDatabase(c.spec), c.printed);
    }
}

}  // namespace
}  // namespace mivo::server
