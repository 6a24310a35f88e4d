# Functions for TActiveScriptCollector meters (ScriptName=Examples.rb). Parameters arrive as
# texts; the returned value becomes the meter's value.

# ScriptFunction=Uptime
def Uptime()
  seconds = File.read("/proc/uptime").split.first.to_f
  format("%dd %02dh", seconds / 86400, (seconds % 86400) / 3600)
end

# ScriptFunction=Words, Param0=/etc/hostname
def Words(path)
  File.read(path).split.size
end
