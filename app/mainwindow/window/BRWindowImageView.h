#pragma once

#include "HVWindowImageView.h"

// The main window's image views: the foundation library's, under the application's name.
class BRWindowImageView : public HVWindowImageView {
    Q_OBJECT
public:
    using HVWindowImageView::HVWindowImageView;
};
