# Functions for TActiveScriptCollector meters (ScriptName=Examples.pls). Parameters arrive in
# @_ as texts; the returned value becomes the meter's value.

# ScriptFunction=ProcessCount
sub ProcessCount {
    opendir(my $d, "/proc") or return "?";
    my $n = grep { /^\d+$/ } readdir($d);
    closedir($d);
    return $n;
}

# ScriptFunction=Upper, Param0=some text
sub Upper {
    my ($text) = @_;
    return uc $text;
}
