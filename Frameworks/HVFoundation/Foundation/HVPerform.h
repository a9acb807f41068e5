#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QObject;

// Coalesced delayed calls: run an operation once, a little later, however often it is asked for
// in between. A request first cancels the calls still pending on the calling thread with the same
// target, the same operation and an equal argument (an absent argument equals only an absent one),
// then schedules the call anew on the calling thread's event loop. A burst of requests less than
// the delay apart therefore gives one call, the delay after the last request.
//
// - The call runs on the requesting thread, and only while that thread runs its event loop.
// - Delay 0 means at the next pass of the event loop, never during the request itself.
// - A pending call holds its target weakly: when the target is gone by then, nothing is called.
// - Requests on other threads, for other targets, operations or unequal arguments are left alone.

// The operation is a slot or Q_INVOKABLE method of the target, by name ("save"), taking no
// argument or one (a QVariant, or a type the argument converts to; an absent argument arrives as
// that type's default value).
void coalescedPerformSelector(QObject* target, const char* method, const QVariant& argument, double delay);
void coalescedPerformSelector(QObject* target, const char* method, double delay);
void coalescedPerformSelector(QObject* target, const char* method);

// The operation is named by a key and carried out by a function; the key plays the part of the
// method name, so a key and a method of the same name are the same operation.
void coalescedPerform(QObject* target, const QString& key, double delay, std::function<void()> call);
void coalescedPerform(QObject* target, const QString& key, const QVariant& argument, double delay,
                      std::function<void(const QVariant&)> call);
