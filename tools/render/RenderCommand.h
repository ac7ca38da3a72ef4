#pragma once
// The lanternhall-render command: options in, a rendered WAV file out.
// Exit statuses: 0 done, 1 an input audio file that cannot be read, 2 a bad
// option or setting or an output that cannot be written (one line on err).
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/core/YAudioPlugin.h"

using RenderPluginCreator = YAudioPlugin* (*)();

// The plug-in the tool renders through by default: the product.
RenderPluginCreator DefaultRenderPluginCreator();
// One reverb module alone (--module).
RenderPluginCreator ReverbModuleRenderPluginCreator();

// Runs the command on args (without the program name); help, lists and the
// final result go to out, errors and progress to err. terminal says
// whether err is a terminal (the progress bar).
int RunRenderCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool terminal,
                     RenderPluginCreator creator);
