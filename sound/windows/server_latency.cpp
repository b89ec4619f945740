// On Windows SDL plays through the system's own audio, with no server to ask: the music counts from its
// mixing.
#include "sound/server_latency.h"

SoundServer connectToSoundServer() { return SoundServer::none; }

void disconnectFromSoundServer() {}

long long streamLatencyUs() { return -1; }
