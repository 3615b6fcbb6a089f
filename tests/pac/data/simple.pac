if (shExpMatch(host, "*.corp")) return "SOCKS5 127.0.0.1:1080";
