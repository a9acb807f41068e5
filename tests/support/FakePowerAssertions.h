/*
 * Keeps granted assertions in a map keyed by id, so a test can inspect or count what is still
 * held.
 */
#pragma once

#include "PowerAssertions.h"

#include <QMap>

// Power assertions kept in a table; the test can make creating or releasing fail.
class FakePowerAssertions : public PowerAssertions {
public:
    struct Held {
        Type type;
        QString name;
    };

    quint32 create(Type type, const QString& name) override {
        if (failCreate)
            return 0;
        // Ids start at 1, so 0 stays free to mean failure; a refused create uses up no id.
        const quint32 id = m_next++;
        held.insert(id, Held{type, name});
        return id;
    }
    bool release(quint32 identifier) override {
        if (failRelease)
            return false;
        // Releasing an unknown or already released id gives false.
        return held.remove(identifier) > 0;
    }

    int count(Type type) const {
        int n = 0;
        for (const Held& h : held)
            n += h.type == type ? 1 : 0;
        return n;
    }

    QMap<quint32, Held> held;
    bool failCreate = false;
    bool failRelease = false;

private:
    quint32 m_next = 1;
};
