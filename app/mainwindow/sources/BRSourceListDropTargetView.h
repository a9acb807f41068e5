#pragma once

#include <QWidget>

#include <functional>

// The source pane's container: while an episode is dragged over it, it runs its entered handler
// (the main window shows the lists there); a drop on it runs the exited handler and takes nothing.
class BRSourceListDropTargetView : public QWidget {
    Q_OBJECT
public:
    static QString episodePasteboardType() {
        return QStringLiteral("com.halvenor.brimlet.pasteboard.episode.objectid");
    }

    explicit BRSourceListDropTargetView(QWidget* parent = nullptr);

    void setDraggingEnteredBlock(std::function<void()> block) { m_entered = std::move(block); }
    void setDraggingExitedBlock(std::function<void()> block) { m_exited = std::move(block); }
    // Runs the handlers: an episode drag entered, or ended here.
    void draggingEntered() {
        if (m_entered)
            m_entered();
    }
    void draggingExited() {
        if (m_exited)
            m_exited();
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void()> m_entered;
    std::function<void()> m_exited;
};
