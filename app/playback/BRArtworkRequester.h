#pragma once

#include "Url.h"

#include <QImage>

#include <functional>

// The artwork cache as the players ask it: the picture at the URL in the given size (not
// greyscale), for this sender; done runs on the main thread with it, or with a null image.
using BRArtworkRequester = std::function<void(const Url& url, int size, const void* sender,
                                              std::function<void(const QImage&)> done)>;
