#pragma once

#include <functional>

class QObject;

// The main run loop is Qt's event loop on the thread that created the application object.
bool isMainThread();

// Queues the call on the main thread (never runs it during this call, even on the main thread).
// With a context object, the call is dropped when the context is gone by then.
void runOnMain(std::function<void()> fn);
void runOnMain(QObject* context, std::function<void()> fn);

// Runs the call on the main thread and waits for it. Only from worker threads: on the main
// thread it would deadlock, so it asserts and runs the call directly.
void runOnMainBlocking(const std::function<void()>& fn);

// Runs the call after a delay on the calling thread's event loop, unless the context is gone.
void runAfter(QObject* context, double seconds, std::function<void()> fn);
