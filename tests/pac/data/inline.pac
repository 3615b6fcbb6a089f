function FindProxyForURL(url, host) {
    // if (shExpMatch(host, "commented.corp")) return "SOCKS5 127.0.0.1:1080";
    /* if (shExpMatch(host, "block.corp")) return "SOCKS5 127.0.0.1:1080"; */
    if (shExpMatch(host, "*.corp")) return "SOCKS5 127.0.0.1:1080";
    if (shExpMatch(host, "db.corp"))
        return "SOCKS5 localhost:1081";
    if (shExpMatch(host, "remote.corp")) return "SOCKS5 10.0.0.5:1080";
    if (shExpMatch(host, "fallback.corp")) return "SOCKS5 127.0.0.1:1080; DIRECT";
    if (shExpMatch(host, "socks4.corp")) return "SOCKS 127.0.0.1:1080";
    if (shExpMatch(host, "proxy.corp")) return "PROXY 127.0.0.1:3128";
    if (shExpMatch(host, "blank.corp" )) return "SOCKS5 127.0.0.1:1080";
    if (shExpMatch(host, "direct.corp")) return "DIRECT"; else return "SOCKS5 127.0.0.1:1082";
    if (shExpMatch(host, "*.corp")) return "SOCKS5 127.0.0.1:1080";
    if (shExpMatch(host, "huge.corp")) return "SOCKS5 127.0.0.1:99999999999999999999";
    if (shExpMatch  ( host,"Spaced.Corp")) return "SOCKS5   127.0.0.1:1080";
    return "DIRECT";
}
