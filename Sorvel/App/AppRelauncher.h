// Starting the program again (after a change of interface language): the quit goes through the
// application's quit path, which may ask first and be refused; only when it goes ahead, at its very
// end, a new instance of our own executable starts (no shell), told to wait until this process has
// ended, so that it does not find this one on the session bus and hand its launch over to it.
#pragma once

#include <chrono>
#include <functional>

namespace sorvel::app {

class AppDelegate;

namespace AppRelauncher {

// The process the new instance waits for, in its environment.
inline constexpr const char* predecessorVariable = "SORVEL_RELAUNCH_AFTER";
// How long a new instance waits for the old one before it starts all the same.
inline constexpr std::chrono::seconds predecessorWait{30};

// Logs "Relaunch requested" (category app) and asks the delegate to quit with a relaunch.
void relaunch(AppDelegate& delegate);

// The end of an accepted quit: starts the new instance. False when it could not be started (logged).
bool startSuccessor();
// What startSuccessor() runs (tests replace it).
std::function<bool()>& successorStarter();

// At the start of main(): when this process was started by startSuccessor(), waits until the
// predecessor has ended, at most predecessorWait.
void waitForPredecessor();

} // namespace AppRelauncher

} // namespace sorvel::app
