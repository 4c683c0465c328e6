/*
 * Wraps a set of news fields in a shared record and turns result numbers into words.
 */
#include "data/QYFriendNews.h"

engine::RefPtr<QYFriendNews> QYFriendNews::createShared(Fields fields) {
    return engine::RefPtr<QYFriendNews>::adopt(new QYFriendNews(std::move(fields)));
}

std::string QYFriendNews::resultName(int result) {
    switch (result) {
        case kAdded:
            return "added";
        case kUnknown:
            return "unknown";
        case kAlready:
            return "already";
        case kSelf:
            return "self";
        case kLimit:
            return "limit";
        case kFull:
            return "full";
        default:
            // A number outside the enum stays readable: 9 gives "result 9".
            return "result " + std::to_string(result);
    }
}
