#pragma once

// Registers the application's named value transformers, once, when launching has finished and
// before any window is built; views and code then look them up by these names only.
class BRValueTransformerRegistration {
public:
    static void registerValueTransformers();
};
