/* Example source plug-in: the system's load average.
 *   DLLName=loadavg.so  DLLFunction=loadavg  Param0=1 (or 5, 15)
 * Uses the new calling form (it exports dlltype), so loadavg gets the InstanceId first. */
#include <stdio.h>
#include <string.h>

#include "vantorel_plugin.h"

static int next_id;
static char value[32];

VANTOREL_PLUGIN_EXPORT int dllstartup(vantorel_window window, int kind) { return ++next_id; }
VANTOREL_PLUGIN_EXPORT void dllshutdown(int instance_id) {}
VANTOREL_PLUGIN_EXPORT int dlltype(void) { return 1; }

VANTOREL_PLUGIN_EXPORT const char *getparam(const char *function_name) {
    if (strcmp(function_name, "loadavg") == 0) return "Minutes=1, 5 or 15|";
    return "";
}

VANTOREL_PLUGIN_EXPORT const char *loadavg(int instance_id, const char *minutes) {
    double avg[3] = {0, 0, 0};
    FILE *f = fopen("/proc/loadavg", "r");
    if (!f) return "[no /proc/loadavg]";
    int got = fscanf(f, "%lf %lf %lf", &avg[0], &avg[1], &avg[2]);
    fclose(f);
    if (got != 3) return "[unreadable /proc/loadavg]";
    int which = strcmp(minutes, "15") == 0 ? 2 : strcmp(minutes, "5") == 0 ? 1 : 0;
    snprintf(value, sizeof value, "%.2f", avg[which]);
    return value;
}

VANTOREL_PLUGIN_EXPORT const char *save_xml(int instance_id) { return "<LOADAVG />\r\n"; }
