// Functions for TActiveScriptCollector meters (ScriptName=Examples.js). Parameters arrive as
// texts; the returned value becomes the meter's value.

// ScriptFunction=DaysUntil, Param0=2027-01-01
function DaysUntil(date) {
    var ms = new Date(date + "T00:00:00").getTime() - new Date().getTime();
    return Math.ceil(ms / 86400000);
}

// ScriptFunction=Greeting, Param0=%USER%
function Greeting(name) {
    var h = new Date().getHours();
    var part = h < 12 ? "morning" : h < 18 ? "afternoon" : "evening";
    return "Good " + part + ", " + name;
}
