#pragma once
// What the stand-in microphone bridge saw; read through its export MicRecorderStateOf.

struct MicRecorderState {
    int beginCalls;
    int endCalls;
    void** windowPointer;
    void* windowHandle;  // read through windowPointer during the call
    int port;
    char iniPath[512];
    bool beginResult;  // what the exports give back, set by the test
    bool endResult;
};
