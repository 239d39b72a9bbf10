// wiring.cpp — where the front end's hooks are pointed at the parts of the
// game that provide them.
//
// Every hook starts null. A part that is linked in is wired here, in one
// place, so a missing part is seen at a glance: its hook stays null and the
// front end skips the call.

#include "frontend/hooks.h"

FrontendHooks frontend_hooks;
