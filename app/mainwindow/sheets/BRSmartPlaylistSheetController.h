#pragma once

#include <QDialog>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class CDSmartPlaylist;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The sheet that adds a smart list or edits one: the kind (one list per kind at most; kinds that
// already have a list cannot be chosen), newest or oldest first, and grouping by podcast. It
// writes the list's whole definition, {"title", "type", "sort", "grouped"}, and names the list
// after the kind.
class BRSmartPlaylistSheetController : public QDialog {
    Q_OBJECT
public:
    explicit BRSmartPlaylistSheetController(QWidget* parent = nullptr);
    ~BRSmartPlaylistSheetController() override;
    static BRSmartPlaylistSheetController* windowController(QWidget* parent = nullptr) {
        return new BRSmartPlaylistSheetController(parent);
    }

    // The six kinds and two orders in tag order, and each kind's title.
    static const QStringList& allTypes();
    static const QStringList& allSortings();
    static QString titleForType(const QString& type);
    // True when every kind has a smart list in the store; false with no lists at all.
    static bool alreadyHaveAllSmartPlaylists();

    // The list to edit; none while adding. Set before the sheet loads.
    CDSmartPlaylist* list() const { return m_list; }
    void setList(CDSmartPlaylist* list) { m_list = list; }

    qint64 selectedTypeTag() const { return m_selectedTypeTag; }
    void setSelectedTypeTag(qint64 tag);
    qint64 selectedSortTag() const { return m_selectedSortTag; }
    void setSelectedSortTag(qint64 tag);
    bool groupByPodcast() const { return m_groupByPodcast; }
    void setGroupByPodcast(bool grouped);
    QString title() const;
    QStringList types() const { return m_types; }
    QStringList sortings() const { return m_sortings; }

    // Loads the choices from the list (or the first free kind) on first use.
    void windowDidLoad();
    // Shows the sheet on the window; the handler runs once when it ends.
    void beginSheetForWindow(QWidget* window, std::function<void(int)> completionHandler);
    void confirm();
    void cancel();

    // Whether the kind menu's entry of the tag can be chosen.
    bool isTypeEnabled(qint64 tag) const;

    QComboBox* typePopUp() const { return m_typePopUp; }
    QComboBox* sortPopUp() const { return m_sortPopUp; }
    QCheckBox* groupCheckBox() const { return m_groupCheckBox; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void reject() override;

private:
    // Whether another smart list already has the kind (the edited list may keep its own).
    bool alreadyHaveSmartListWithType(const QString& type) const;
    void buildView();
    void updateTypeItems();
    void end(int returnCode);

    CDSmartPlaylist* m_list = nullptr;
    qint64 m_selectedTypeTag = 0;
    qint64 m_selectedSortTag = 0;
    bool m_groupByPodcast = false;
    QStringList m_types;
    QStringList m_sortings;
    bool m_loaded = false;
    bool m_ended = false;
    std::function<void(int)> m_completionHandler;
    QLabel* m_titleLabel = nullptr;
    QComboBox* m_typePopUp = nullptr;
    QComboBox* m_sortPopUp = nullptr;
    QCheckBox* m_groupCheckBox = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
