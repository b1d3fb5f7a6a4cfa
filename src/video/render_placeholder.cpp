// Stand-in for the layer renderers until they land: lines stay as start_frame left them.
#include "video/video.h"

namespace Video {
void render_line(int) {}
} // namespace Video
