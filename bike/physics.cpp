// physics.cpp — the one physics world and the contact joint group.
//
// ODE prints its complaints to standard error and then ends the process; the
// handlers here write them to the game's log first, so a crash report has the
// reason in "lastlog.txt". ODE formats its own messages, so they are expanded
// with its arguments before they reach the log as plain text.

#include "bike/physics.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/vekl.h"

dWorldID physics_world;
dJointGroupID contact_group;

static void physics_report(const char *kind, int number, const char *format, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    vekl_log("ODE %s %d: %s\n", kind, number, text);
}

static void physics_error(int number, const char *format, va_list args)
{
    physics_report("error", number, format, args);
}

static void physics_debug(int number, const char *format, va_list args)
{
    physics_report("internal error", number, format, args);
}

static void physics_message(int number, const char *format, va_list args)
{
    physics_report("message", number, format, args);
}

void physics_install_handlers(void)
{
    dSetErrorHandler(physics_error);
    dSetDebugHandler(physics_debug);
    dSetMessageHandler(physics_message);
}

// The world step's scratch memory and the contact group's storage, grown
// once to what a full field of bikes needs, so that no step allocates: ODE
// keeps both across steps and empties, and grows them only past their size.
static void physics_reserve(void)
{
    dWorldStepReserveInfo reserve;
    memset(&reserve, 0, sizeof reserve);
    reserve.struct_size = sizeof reserve;
    reserve.reserve_factor = 1.5f;
    reserve.reserve_minimum = PHYSICS_STEP_RESERVE;
    dWorldSetStepMemoryReservationPolicy(physics_world, &reserve);
    dContact contact{};
    for (int i = 0; i < PHYSICS_CONTACT_RESERVE; i++)
        dJointCreateContact(physics_world, contact_group, &contact);
    dJointGroupEmpty(contact_group);
}

void physics_open(void)
{
    physics_install_handlers();
    dInitODE2(0);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    physics_reserve();
}

void physics_close(void)
{
    if (contact_group)
        dJointGroupDestroy(contact_group);
    if (physics_world)
        dWorldDestroy(physics_world);
    contact_group = nullptr;
    physics_world = nullptr;
    dCloseODE();
}
