// The smallest stdio server on the official MCP TypeScript SDK with one tool: the reference
// point for mcp-startup.sh.
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";

const server = new McpServer({ name: "reference", version: "1.0.0" });
server.tool("ping_tool", "Answers pong.", async () => ({ content: [{ type: "text", text: "pong" }] }));
await server.connect(new StdioServerTransport());
