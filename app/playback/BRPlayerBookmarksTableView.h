#pragma once

#include "BRPlayerUpNextTableView.h"

// The bookmarks list's table: the deletable list table of the player panel.
class BRPlayerBookmarksTableView : public BRPlayerUpNextTableView {
    Q_OBJECT
public:
    using BRPlayerUpNextTableView::BRPlayerUpNextTableView;
};
