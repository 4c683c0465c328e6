/*
 * Starts the layout variant at 1, before any dynamic initialiser runs.
 */
#include "data/QYGameConfig.h"

std::atomic<int> QYGameConfig::designType{1};
