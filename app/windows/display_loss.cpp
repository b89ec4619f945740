// Windows has no display connection that can break under a running program: a desktop that goes away
// closes the show's window, which ends the show as any close does.
#include "app/display_loss.h"

void endOnDisplayLoss(void (*)(const char*)) {}
