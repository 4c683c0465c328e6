/*
 * Makes autoreleased touch listeners; register or retain one to keep it.
 */
#include "engine/input/TouchListener.h"

namespace engine {

TouchListener* TouchListener::create() {
    return autoreleased(new TouchListener());
}

}  // namespace engine
