// lanternhall-render: see tools/render/RenderCommand.h.
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/render/RenderCommand.h"

// The program name is dropped, so args starts at the first real argument; RunRenderCommand's
// result becomes the exit status.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunRenderCommand(args, stdout, stderr, isatty(STDERR_FILENO) != 0, DefaultRenderPluginCreator());
}
