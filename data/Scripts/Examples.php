<?php
// Functions for TActiveScriptCollector meters (ScriptName=Examples.php). Parameters arrive as
// texts; the returned value becomes the meter's value.

// ScriptFunction=Hostname
function Hostname() {
    return gethostname();
}

// ScriptFunction=Repeat, Param0=ab, Param1=3
function Repeat($text, $times) {
    return str_repeat($text, intval($times));
}
