/*
 * Each accessor returns a function-local static, so it is built on its first call. The registry
 * alone lives on the heap and is never deleted. Registration grows the registry's two parallel
 * arrays with realloc and inserts each new entry by shifting larger names up one slot.
 */
#include "crash/CrashState.h"

#include <cstdlib>
#include <cstring>

#include "crash/CrashMarkers.h"

std::deque<std::string>& Gossips()
{
    static std::deque<std::string> s_gossips;
    return s_gossips;
}

CriticalSection& CrashLock()
{
    static CriticalSection s_lock(0);
    return s_lock;
}

CrashReportState& GetCrashReportState()
{
    static CrashReportState s_state;
    return s_state;
}

CrashHandlerRegistry& GetCrashHandlerRegistry()
{
    // Never freed: a crash during exit may still read it.
    static CrashHandlerRegistry* s_registry = new CrashHandlerRegistry();
    return *s_registry;
}

bool RegisterCrashHandler(const char* name, CrashHandler handler)
{
    return RegisterCrashHandler(GetCrashHandlerRegistry(), name, handler);
}

bool RegisterCrashHandler(CrashHandlerRegistry& registry, const char* name, CrashHandler handler)
{
    // Growth is by 4 slots at a time (0, then 4, then 8). capacity is raised only after both
    // reallocs succeed.
    if (registry.count >= registry.capacity) {
        const int32_t capacity = registry.capacity + 4;
        auto* handlers = static_cast<CrashHandler*>(std::realloc(registry.handlers, sizeof(CrashHandler) * capacity));
        if (!handlers)
            return false;
        registry.handlers = handlers;
        auto* names = static_cast<const char**>(std::realloc(registry.names, sizeof(const char*) * capacity));
        if (!names)
            return false;
        registry.names = names;
        registry.capacity = capacity;
    }
    // This is one insertion-sort step. For names [A, C], adding B: position starts at 2, C moves
    // to slot 2, A stops the walk, and B lands in slot 1. The strict > leaves an equal name after
    // the existing ones.
    int32_t position = registry.count++;
    while (position > 0 && std::strcmp(registry.names[position - 1], name) > 0) {
        registry.handlers[position] = registry.handlers[position - 1];
        registry.names[position] = registry.names[position - 1];
        --position;
    }
    registry.handlers[position] = handler;
    registry.names[position] = name;
    return true;
}

void InitCrashReportState()
{
    // Touching each accessor here builds these objects at start-up, so a crash does not construct
    // them first.
    Gossips();
    CrashLock();
    GetCrashReportState();
    // A local static's initializer runs once, which is what stops repeated calls from registering
    // twice.
    static const bool s_registered = RegisterCrashHandler("CreateCrashLog", CreateCrashLog);
    (void)s_registered;
}
