/*
 * A watch that does nothing: endRun is ignored, and the empty struct completes the type that
 * unique_ptr deletes.
 */
#include "app/SessionEnd.h"

struct SessionWindow {};

SessionEndWatch::SessionEndWatch(const std::function<void()>&) {}

SessionEndWatch::~SessionEndWatch() = default;
