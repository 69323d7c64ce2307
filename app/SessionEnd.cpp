#include "app/SessionEnd.h"

struct SessionWindow {};

SessionEndWatch::SessionEndWatch(std::function<void()>) {}

SessionEndWatch::~SessionEndWatch() = default;
