/*
 * Answers true without asking the system, so callers never see false.
 */
#include "net/QYNetworkHelper.h"

bool QYNetworkHelper::checkCurrentNetworkState() {
    return true;
}
