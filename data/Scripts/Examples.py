# Functions for TActiveScriptCollector meters (ScriptName=Examples.py). Parameters arrive as
# texts; the returned value becomes the meter's value.
import os
import shutil


# ScriptFunction=LoadAverage
def LoadAverage():
    return "%.2f" % os.getloadavg()[0]


# ScriptFunction=FreeGigabytes, Param0=/
def FreeGigabytes(path):
    return round(shutil.disk_usage(path).free / 2**30, 1)
