#pragma once
// The subcommands of headset_sim, one per protocol side. Each takes its own arguments
// (argv[0] is the subcommand's name) and returns the program's exit code.

namespace headset_sim {

// The control side: status messages, answers to announcements, stream and bandwidth requests.
int RunControl(int argc, char** argv);
// The video side: receives both eyes of the encoder plug-in, decodes and reports.
int RunVideo(int argc, char** argv);
// The streaming plug-in's video side: receives both eyes, decodes and reports.
int RunHlx(int argc, char** argv);
// The microphone side: streams RTP microphone datagrams from a WAV file or a tone.
int RunMic(int argc, char** argv);

}  // namespace headset_sim
