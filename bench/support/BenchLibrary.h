#pragma once

#include <QElapsedTimer>
#include <QString>

// The library the store and search benchmarks measure, built in the current home: subscribed
// feeds named "Podcast <n>" whose episodes are "Episode <e> of podcast <n>" with show notes of
// about 2 KB; a third of the episodes unplayed. Saved feed by feed, with its search index caught
// up as in a library in use.
struct BenchLibraryShape {
    int feeds = 500;
    int episodes = 100000;
    int firstFeedEpisodes = 0; // a big first feed (its newest 2,000 unplayed); 0: all feeds alike
    int noteVariants = 1;      // different show notes, used in turn
    bool summaries = false;    // "Short notes of episode <e>"
    bool rareGuests = false;   // one episode in a thousand: "A rare guest: Zoë Quintessa"
};

// About 2 KB of show notes in HTML.
QString benchShowNotes(int variant);
// Prints one figure line.
void benchLine(const QString& text);
double benchMilliseconds(const QElapsedTimer& timer);
double benchResidentMegabytes();
// Points the home and the desktop's folders of this process at `home` (made if missing).
void pointBenchHomeAt(const QString& home);
// Builds the library and prints how long it took; 0 on success.
int buildBenchLibrary(const BenchLibraryShape& shape);
// Runs "build" and "measure" each in a child process of its own (the measured one starts cold in
// memory) with a temporary home; a child runs the phase it is given. "--keep" leaves the home in
// place and prints its path.
int runBenchPhases(int (*build)(), int (*measure)());
