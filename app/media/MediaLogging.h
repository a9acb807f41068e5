#pragma once

#include <QLoggingCategory>

// The folder's log categories; warnings and errors go to "Application.Log".
// Downloads, the downloads folder and the local file service.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
// The metadata facade and the media file readers.
Q_DECLARE_LOGGING_CATEGORY(lcMetadata)
// The artwork cache and its fetch operations.
Q_DECLARE_LOGGING_CATEGORY(lcArtwork)
