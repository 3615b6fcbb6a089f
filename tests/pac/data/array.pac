var corp = ["*.corp", "db1"];
var lab = [
    "10.0.*",   // lab network
    '*.single-quoted'
];
var empty = [];
var corp = ["*.corp.example", "db2"];

function FindProxyForURL(url, host) {
    for (var i = 0; i < corp.length; i++) {
        if (shExpMatch(host, corp[i])) return "SOCKS5 127.0.0.1:1080";
    }
    for (var j = 0; j < lab.length; j++)
        if (shExpMatch(host, lab[j]))
            return "SOCKS5 localhost:2080";
    for (var k = 0; k < unknown.length; k++) { return "SOCKS5 127.0.0.1:3080"; }
    for (var k = 0; k < empty.length; k++) { return "SOCKS5 127.0.0.1:4080"; }
    // for (var m = 0; m < corp.length; m++) { return "SOCKS5 127.0.0.1:5080"; }
    if (shExpMatch(host, "db2")) return "SOCKS5 127.0.0.1:1080";
    if (shExpMatch(host, "inline.corp")) return "SOCKS5 127.0.0.1:1080";
    return "DIRECT";
}
