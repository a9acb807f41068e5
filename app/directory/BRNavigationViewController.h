#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class BRNavigationViewController;
class QAbstractAnimation;
class QLabel;
class QPushButton;

// A page that lives on a navigation stack: its title and its header's action button, which the
// stack reads once, when it pushes the page.
class BRNavigationChildViewController : public QWidget {
    Q_OBJECT
public:
    explicit BRNavigationChildViewController(QWidget* parent = nullptr);
    ~BRNavigationChildViewController() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    BRNavigationViewController* navigationController() const { return m_navigationController; }
    void setNavigationController(BRNavigationViewController* controller) {
        m_navigationController = controller;
    }
    bool navigationButtonEnabled() const { return m_navigationButtonEnabled; }
    void setNavigationButtonEnabled(bool enabled) { m_navigationButtonEnabled = enabled; }
    bool navigationButtonHidden() const { return m_navigationButtonHidden; }
    void setNavigationButtonHidden(bool hidden) { m_navigationButtonHidden = hidden; }
    QString navigationButtonTitle() const { return m_navigationButtonTitle; }
    void setNavigationButtonTitle(const QString& title) { m_navigationButtonTitle = title; }

    // Builds the page's content once; owners call it after setting the page's properties.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

protected:
    virtual void loadView() {}

private:
    QString m_title;
    QPointer<BRNavigationViewController> m_navigationController;
    bool m_navigationButtonEnabled = false;
    bool m_navigationButtonHidden = false;
    QString m_navigationButtonTitle;
    bool m_viewLoaded = false;
};

// The 33-point strip above a pushed page: a back button, the page's title and an action button.
class BRNavigationHeaderViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 33;

    explicit BRNavigationHeaderViewController(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setBackActionBlock(std::function<void()> block) { m_backActionBlock = std::move(block); }
    void setButtonActionBlock(std::function<void()> block) { m_buttonActionBlock = std::move(block); }
    void setButtonEnabled(bool enabled);
    void setButtonHidden(bool hidden);
    void setButtonTitle(const QString& title);
    QPushButton* button() const { return m_button; }
    QPushButton* backButton() const { return m_backButton; }

    void back();
    void buttonPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_backButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_button = nullptr;
    std::function<void()> m_backActionBlock;
    std::function<void()> m_buttonActionBlock;
};

// A stack of pages: the root fills the view; each pushed page slides in from the right below a
// header of its own, and slides out to the right again when popped.
class BRNavigationViewController : public QWidget {
    Q_OBJECT
public:
    using ButtonActionBlock = std::function<void(BRNavigationChildViewController* page)>;

    // Takes over the root page (it becomes a child of the stack).
    static BRNavigationViewController*
    viewControllerWithRootViewController(BRNavigationChildViewController* root, QWidget* parent = nullptr);
    ~BRNavigationViewController() override;

    BRNavigationChildViewController* rootViewController() const;
    QList<BRNavigationChildViewController*> viewControllers() const;
    BRNavigationChildViewController* topViewController() const;
    QList<BRNavigationHeaderViewController*> navigationHeaderViewControllers() const { return m_headers; }
    void setButtonActionBlock(ButtonActionBlock block) { m_buttonActionBlock = std::move(block); }

    // Takes over the page. The completion runs when the slide has ended.
    void pushViewController(BRNavigationChildViewController* page, bool animated,
                            std::function<void()> completion = {});
    void popViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // Whether a slide is under way.
    bool isAnimating() const { return !m_animation.isNull(); }

Q_SIGNALS:
    void topViewControllerChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit BRNavigationViewController(BRNavigationChildViewController* root, QWidget* parent);
    void animate(const QList<QPair<QWidget*, QRect>>& moves, bool animated, std::function<void()> completion);
    // A push or pop while a slide is under way first ends that slide where it was going, with its
    // completion, so that each starts from a settled stack.
    void finishRunningAnimation();
    void layoutShownPage();

    QList<QPointer<BRNavigationChildViewController>> m_pages;
    QList<BRNavigationHeaderViewController*> m_headers;
    ButtonActionBlock m_buttonActionBlock;
    QPointer<QAbstractAnimation> m_animation;
};
