// The prompt doubles are header-only; this file gives the group's helpers a
// translation unit of their own.
#include "helpers/FakePrompts.hpp"
