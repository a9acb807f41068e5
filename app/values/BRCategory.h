#pragma once

#include <QString>

#include <memory>

// An iTunes category of a parsed feed; a category owns its parent, so a leaf carries its chain.
class BRCategory {
public:
    static std::shared_ptr<BRCategory> category() { return std::make_shared<BRCategory>(); }

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const std::shared_ptr<BRCategory>& parent() const { return m_parent; }
    void setParent(const std::shared_ptr<BRCategory>& parent) { m_parent = parent; }

    // "<BRCategory: 0x<address>x, title='...', parent=<parent's description>>", for debugging.
    QString description() const;

private:
    QString m_title;
    std::shared_ptr<BRCategory> m_parent;
};

using BRCategoryPtr = std::shared_ptr<BRCategory>;
