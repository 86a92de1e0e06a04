/*
 * Starts the engine through app_main; defined before SDL.h so that SDL leaves main alone.
 */
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "talvo/core/app.h"

int main(int argc, char** argv) {
    // Must precede SDL's initialisation, since SDL's own entry point is not used.
    SDL_SetMainReady();
    return app_main(argc, argv);
}
