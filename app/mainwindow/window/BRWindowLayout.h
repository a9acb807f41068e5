#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

// The main window's geometry rules as plain arithmetic, so that they can be checked without a
// window: the split view's divider limits and resize rule, the window's minimum width, the
// embedded player's place and its switch to the minimal player, and the remembered pane frames.
class BRWindowLayout {
public:
    static constexpr double kSourcePaneMinimum = 200;
    static constexpr double kEpisodePaneMinimum = 200;
    static constexpr double kShowNotesMinimum = 300;
    static constexpr double kMinimalPlayerThreshold = 520;
    static constexpr double kTitleBarHeight = 35;
    static constexpr double kSelectorBarX = 75;
    static constexpr double kSelectorBarFullScreenX = 10;
    static constexpr double kSelectorBarWidth = 500;
    static constexpr int kFilterButtonMinimumWidth = 24;
    static constexpr double kToolbarRightMargin = 10;
    static constexpr double kContentBorder = 10;
    static constexpr double kContentBorderFullScreen = 32;

    using Frames = std::array<QRectF, 3>;

    // The smallest and largest position of a divider (0: between the source pane and the episode
    // list, 1: between the episode list and the show notes); other dividers keep the proposal.
    static double constrainMinCoordinate(double proposed, int dividerIndex, const Frames& frames);
    static double constrainMaxCoordinate(double proposed, int dividerIndex, const Frames& frames,
                                         double splitWidth);
    // Where a divider dragged to `proposed` ends up.
    static double dividerPosition(double proposed, int dividerIndex, const Frames& frames, double splitWidth);
    // Moves a divider: the panes on either side of it change, the others keep their frames.
    static Frames moveDivider(const Frames& frames, int dividerIndex, double position);

    // The split view's frames for new bounds: the first two panes keep their widths while the
    // show notes have more than 300 points; otherwise the wider of the two gives way (equal
    // widths share the space, the first getting the truncated half).
    static Frames resizeSubviews(const Frames& frames, const QSizeF& bounds);

    // The window is never narrower than the selector bar's x plus 540 plus the toolbar's width.
    static double minimumWindowWidth(double selectorBarX, double toolbarWidth);
    static QSizeF constrainWindowSize(const QSizeF& proposed, double selectorBarX, double toolbarWidth);

    // The embedded player switches to its minimal form below 520 free points and back at 520.
    enum class PlayerChange { None, ShowMinimal, ShowFull };
    static double freePlayerWidth(double leftLimit, double rightLimit) {
        return (rightLimit - 10) - leftLimit;
    }
    static PlayerChange playerChange(double freeWidth, bool showsMinimal);
    // The player is centred in the window unless that would put it left of the selector bar.
    static double playerX(double windowWidth, double playerWidth, double leftLimit);
    // The toolbar's x in the title bar of the given width.
    static double toolbarX(double titleBarX, double titleBarWidth, double toolbarWidth,
                           double rightMargin = kToolbarRightMargin);

    // Frames as the settings keep them: "{{x, y}, {w, h}}".
    static QString stringFromRect(const QRectF& rect);
    static std::optional<QRectF> rectFromString(const QString& text);
};
