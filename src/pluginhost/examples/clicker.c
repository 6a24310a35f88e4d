/* Example plug-in serving two roles of one meter: a source counting clicks and an input that
 * reacts to them. A left click adds one, a right click resets the count; the input returns 1,
 * so the meter reads its source again and repaints at once.
 *   [Source N]  Type=TActiveDLLCollector  DLLName=clicker.so  DLLFunction=clicks
 *   [InputController N Input 0]  Type=TPluginInput  DLLName=clicker.so  Action=5001
 * Both objects load the same file, so they share this process and its state; the input finds
 * the source's counter through the collector id it is given. */
#include <stdio.h>

#include "vantorel_plugin.h"

#define MAX_INSTANCES 256

static int next_id;
static int counts[MAX_INSTANCES + 1];
static char value[32];

VANTOREL_PLUGIN_EXPORT int dllstartup(vantorel_window window, int kind) {
    if (next_id >= MAX_INSTANCES) return 0;
    ++next_id;
    counts[next_id] = 0;
    return next_id;
}

VANTOREL_PLUGIN_EXPORT int dlltype(void) { return 1; }

VANTOREL_PLUGIN_EXPORT const char *getparam(const char *function_name) { return ""; }

VANTOREL_PLUGIN_EXPORT const char *clicks(int instance_id) {
    int n = instance_id > 0 && instance_id <= MAX_INSTANCES ? counts[instance_id] : 0;
    snprintf(value, sizeof value, "%d", n);
    return value;
}

VANTOREL_PLUGIN_EXPORT const char *actionsprovided(void) { return "5001|5002|"; }

VANTOREL_PLUGIN_EXPORT int action(int instance_id, int event_id, int collector_id, int output_id,
                                  int x, int y, int left, int top, int right, int bottom,
                                  const char *text) {
    if (collector_id <= 0 || collector_id > MAX_INSTANCES) return 0;
    if (event_id == 5001) counts[collector_id]++;
    else if (event_id == 5002) counts[collector_id] = 0;
    else return 0;
    return 1;
}
