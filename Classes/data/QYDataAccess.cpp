/*
 * Creates the player-data lock on first use; simultaneous first calls still get one mutex.
 */
#include "data/QYDataAccess.h"

std::recursive_mutex& QYDataAccess::mutex() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}
