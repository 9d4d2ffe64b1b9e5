/*
 * Holds one process-wide flag; its relaxed loads and stores order no other memory accesses.
 */
#include "core/console.h"

#include <atomic>

namespace core {
namespace {
std::atomic<bool> g_console{true};
}  // namespace

bool IsConsoleProgram() { return g_console.load(std::memory_order_relaxed); }
void SetConsoleProgram(bool on) { g_console.store(on, std::memory_order_relaxed); }

}  // namespace core
