# The media metadata readers' fuzz targets, started from the files the media tests build
# (tests/media/data/metadata). Included by this folder's CMakeLists.txt.
set(metadata_seeds "${CMAKE_SOURCE_DIR}/tests/media/data/metadata")
brimlet_fuzz_target(ID3ReaderFuzz LIBS BrMetadata SEEDS "${metadata_seeds}/id3")
brimlet_fuzz_target(MP4ReaderFuzz LIBS BrMetadata SEEDS "${metadata_seeds}/mp4")
brimlet_fuzz_target(ChapterDocumentReaderFuzz LIBS BrMetadata SEEDS "${metadata_seeds}/psc")
