#include "BRDefaultCommandServices.h"
#include "BRMediaFileImport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

// File > Import Media Files reaches the importer: the open panel is asked for files, and an empty
// choice imports nothing and answers once.
TEST(MediaFileImportCommand, TheMenuCommandOpensThePanel) {
    TempHome home;
    int asked = 0;
    BRMediaFileImport::setFileChooser([&asked](QWidget*) {
        ++asked;
        return QList<Url>{};
    });
    BRDefaultCommandServices services;
    services.performWindowCommand(QStringLiteral("importMediaFiles:"));
    EXPECT_EQ(asked, 1);
    BRMediaFileImport::setFileChooser(nullptr);

    int answers = 0;
    BRMediaFileImport::importFiles({Url::fromLocalFile(QStringLiteral("/tmp/not-media.wav"))},
                                   [&answers](CDEpisode* episode, int failures, const Error&) {
                                       ++answers;
                                       EXPECT_EQ(episode, nullptr);
                                       EXPECT_EQ(failures, 0);
                                   });
    EXPECT_EQ(answers, 1);
}
