/* Vantorel plug-in kit: the functions a plug-in shared object (.so) exports.
 *
 * A plug-in lives in the plugins/ folder of the install folder and is named by a config's
 * DLLName key. Vantorel never loads it into its own process: each plug-in file runs in a
 * helper process (vantorel-plugin-host), started when a config first names the file. A crash,
 * a hang (a call that does not return within the time limit) or memory scribbling ends only
 * that helper; the meters using the file then show the failure results below until the next
 * config load starts a fresh helper.
 *
 * Every export is optional; a missing one only skips that call. All calls come from one
 * thread, one at a time, so a plug-in needs no locking for them.
 *
 * Texts are NUL-terminated UTF-8. A text Vantorel passes is valid only during the call. A
 * text a plug-in returns belongs to the plug-in: Vantorel copies it at once and never frees
 * it, so it must stay valid until the plug-in's next call (a static buffer is fine). Returned
 * texts longer than 60000 bytes are cut there.
 *
 * Plug-in kinds (the `kind` of dllstartup): 1 source (collector), 2 output, 4 input.
 */
#ifndef VANTOREL_PLUGIN_H
#define VANTOREL_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VANTOREL_PLUGIN_EXPORT __attribute__((visibility("default")))

#define VANTOREL_KIND_COLLECTOR 1
#define VANTOREL_KIND_OUTPUT 2
#define VANTOREL_KIND_INPUT 4

/* Event ids an input receives (see the input docs): 5001 left click, 5002 right click, ... */

/* The client window, as an opaque number: it identifies the window, it is not a pointer the
 * plug-in could use. */
typedef uintptr_t vantorel_window;

/* Called by every source, output and input right after loading the file; the result is the
 * InstanceId passed to every later call of that object. Without this export the id is 0. */
typedef int (*vantorel_dllstartup_fn)(vantorel_window window, int kind);
/* Before the object goes away (config closed or reloaded). */
typedef void (*vantorel_dllshutdown_fn)(int instance_id);

/* Source. Exporting dlltype (its result is ignored) selects the new calling form of the value
 * function: (instance_id, p1 .. pn). Without it the value function is called as (p1 .. pn).
 * The value function is the export named by the config's DLLFunction and takes 0 to 5 texts
 * (Param0 .. Param4 with %NAME% environment variables expanded):
 *     const char *my_value(int instance_id, const char *p1);   // new form, one parameter
 *     const char *my_value(const char *p1);                    // old form, one parameter
 * getparam(function name) declares the parameters: one entry per parameter, each ended by
 * "|", an entry being a name optionally followed by "=" and a description:
 *     "Drive=letter of the drive|Unit|"  declares Drive and Unit.
 * A function declaring more than five parameters is not called (its value is empty). */
typedef int (*vantorel_dlltype_fn)(void);
typedef const char *(*vantorel_getparam_fn)(const char *function_name);
/* After the source's keys are read: the config file's full path and the source's section. */
typedef void (*vantorel_src_load_settings_fn)(int instance_id, const char *config_path,
                                              const char *section);
/* Extra XML for the source's description. */
typedef const char *(*vantorel_save_xml_fn)(int instance_id);

/* Output. load_settings comes after the output's keys are read. repaint draws the output:
 * `pixels` holds width x height pixels, 4 bytes each, rows top to bottom without gaps, each
 * pixel 0xAARRGGBB stored little-endian (bytes blue, green, red, alpha; straight alpha). The
 * buffer keeps what the plug-in drew last time while the size stays the same. Writing outside
 * the buffer ends the helper process. `value` is the meter's current value. */
typedef void (*vantorel_load_settings_fn)(int instance_id, const char *config_path,
                                          const char *section);
typedef void (*vantorel_repaint_fn)(uint32_t *pixels, int instance_id, const char *value,
                                    int width, int height);

/* Input. actionsprovided lists the event ids handled, each in decimal followed by "|"
 * ("5001|5002|"). action handles one event and returns 0 (nothing more to do), 1 (fetch the
 * meter's value again and repaint it) or 2 (redraw the whole window). collector_id and
 * output_id are the InstanceIds of the meter's plug-in source and output (0 when the meter's
 * source or output is not a plug-in), so one file can serve all three roles of a meter.
 * left/top/right/bottom are the output's rectangle in window pixels. */
typedef void (*vantorel_input_load_settings_fn)(int instance_id, const char *config_path,
                                                const char *section);
typedef const char *(*vantorel_actionsprovided_fn)(void);
typedef int (*vantorel_action_fn)(int instance_id, int event_id, int collector_id,
                                  int output_id, int x, int y, int left, int top, int right,
                                  int bottom, const char *text);

#ifdef __cplusplus
}
#endif

#endif /* VANTOREL_PLUGIN_H */
