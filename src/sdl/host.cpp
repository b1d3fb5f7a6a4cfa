#include "sdl/host.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "core/system.h"
#include "sdl/frame_output.h"
#include "sdl/input.h"
#include "sound/sound.h"
#include "video/video.h"

namespace Host {

namespace {
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;

constexpr int FRAME_PITCH = Video::FRAME_WIDTH * 2; // bytes per row of the 16-bit frame
} // namespace

void initialize() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("Failed to initialize SDL2: %s\n", SDL_GetError());
        // A failure must not look like success.
        std::exit(1);
    }
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    SDL_CreateWindowAndRenderer(WINDOW_WIDTH, WINDOW_HEIGHT, 0, &window, &renderer);
    SDL_SetWindowTitle(window, "Tavo");
    SDL_SetWindowMinimumSize(window, WINDOW_WIDTH, WINDOW_HEIGHT);
    SDL_SetWindowResizable(window, SDL_FALSE);
    SDL_RenderSetLogicalSize(renderer, WINDOW_WIDTH, WINDOW_HEIGHT);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB1555, SDL_TEXTUREACCESS_STREAMING, Video::FRAME_WIDTH,
                                Video::FRAME_HEIGHT);
}

void present(const uint16_t* frame) {
    SDL_UpdateTexture(texture, nullptr, frame, FRAME_PITCH);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void shutdown() {
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
}

namespace {

void handle_window_event(const SDL_WindowEvent& ev) {
    switch (ev.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: Sound::set_mute(false); break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED: Sound::set_mute(true); break;
    default: break;
    }
}

} // namespace

void frame_loop(int64_t max_frames, Input::State& input, bool frame_image) {
    bool quit = false;
    for (int64_t n = 0; !quit && (max_frames < 0 || n < max_frames); n++) {
        System::run_frame();
        present(System::get_framebuffer());
        if (frame_image)
            FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, System::get_framebuffer());
        SDL_Event ev;
        Input::HotKey hot;
        while (SDL_PollEvent(&ev)) {
            switch (ev.type) {
            case SDL_QUIT: quit = true; break;
            case SDL_WINDOWEVENT: handle_window_event(ev.window); break;
            case SDL_KEYDOWN:
                if (ev.key.keysym.sym == SDLK_F11 && !ev.key.repeat) { // F11: video memory dump
                    FrameOutput::write_dump(FrameOutput::DUMP_FILE, Video::dump_memories());
                    std::printf("[Video] F11: video memories dumped to emudump.bin\n");
                }
                Input::handle_key(input, ev.key.keysym.sym, true, &hot);
                break;
            case SDL_KEYUP: Input::handle_key(input, ev.key.keysym.sym, false, &hot); break;
            default: break;
            }
        }
        System::set_pad(Input::pad_bits(input));
    }
}

} // namespace Host
